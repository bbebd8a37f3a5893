select
   crm.vendedor,
   cadven.nome as "_vendedor",
   crm.tipo,
   case crm.tipo
   when 'W' then 'Whatsapp'
   when 'M' then 'Mensagem'
   when 'L' then 'Ligação'
   when 'I' then 'Instagram'
   end as "_tipo",
   count(CRM.idcrm) as qte
from
   crm
   inner join cadcli on crm.cliente = cadcli.numero
   inner join cadven on crm.vendedor = cadven.numero
where
   crm.vendedor like :vend
   and
   crm.data_hora between :ini and :fim
group by
   crm.vendedor,
   cadven.nome,
   crm.tipo
order by
   count(CRM.idcrm) desc